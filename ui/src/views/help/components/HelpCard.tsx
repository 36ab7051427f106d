// A card of the Help Center's home: a kicker, an icon and title, its content
// and one action.
import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";

export function HelpCard(props: {
  label: string;
  className?: string;
  kicker?: string;
  icon: LucideIcon;
  title?: string;
  cta?: string;
  primary?: boolean;
  onCta: () => void;
  children: ReactNode;
}) {
  const Icon = props.icon;
  return (
    <section className={`card stack ${props.className ?? ""}`} aria-label={props.label}>
      {props.kicker ? <span className="kicker">{props.kicker}</span> : null}
      <h2 className="section-title">
        <Icon size={16} aria-hidden="true" /> {props.title}
      </h2>
      {props.children}
      {props.cta ? (
        <div>
          <button type="button" className={props.primary ? "btn primary" : "btn"} onClick={props.onCta}>
            {props.cta}
          </button>
        </div>
      ) : null}
    </section>
  );
}
