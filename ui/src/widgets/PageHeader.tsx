// The header of a view and the page frame around a view.
import { createContext, useContext, type ReactNode } from "react";
import { ChevronRight, type LucideIcon } from "lucide-react";
import { PRODUCT_NAME } from "../config";

export const MAKER_DOMAIN = "orvantis.com";
const FRAME_KICKER = `${PRODUCT_NAME.toUpperCase()} · ${MAKER_DOMAIN.toUpperCase()}`;

export interface Crumb {
  label: string;
  onClick?: () => void;
}

// The labels of the breadcrumbs the layout shows above the view: a kicker
// that only repeats one of them is left out.
export const LayoutCrumbs = createContext<readonly string[]>([]);

const repeats = (kicker: string, crumbs: readonly string[]) => crumbs.some((c) => c.toLowerCase() === kicker.trim().toLowerCase());

export interface PageHeaderProps {
  kicker?: string;
  title: ReactNode;
  titleAddon?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  // Given by the layout; they replace the kicker.
  breadcrumbs?: Crumb[];
  icon?: LucideIcon;
}

function Breadcrumbs({ crumbs, icon: Icon }: { crumbs: Crumb[]; icon?: LucideIcon }) {
  return (
    <nav className="page-crumbs" aria-label="Breadcrumbs">
      {Icon ? <Icon size={14} aria-hidden="true" /> : null}
      {crumbs.map((crumb, i) => {
        const last = i === crumbs.length - 1;
        return (
          <span className="row" key={`${i}-${crumb.label}`}>
            {i > 0 ? <ChevronRight size={12} aria-hidden="true" /> : null}
            {last ? (
              <span className="page-crumb current" aria-current="page">
                {crumb.label}
              </span>
            ) : crumb.onClick ? (
              <button type="button" className="page-crumb" onClick={crumb.onClick}>
                {crumb.label}
              </button>
            ) : (
              <span className="page-crumb">{crumb.label}</span>
            )}
          </span>
        );
      })}
    </nav>
  );
}

export function PageHeader(props: PageHeaderProps) {
  const crumbs = useContext(LayoutCrumbs);
  return (
    <header className="view-header">
      <div className="stack">
        {props.breadcrumbs?.length ? (
          <Breadcrumbs crumbs={props.breadcrumbs} icon={props.icon} />
        ) : props.kicker && !repeats(props.kicker, crumbs) ? (
          <span className="kicker">{props.kicker}</span>
        ) : null}
        <div className="row">
          <h1 className="title">{props.title}</h1>
          {props.titleAddon}
        </div>
        {props.description ? <p>{props.description}</p> : null}
      </div>
      {props.actions ? <div className="row">{props.actions}</div> : null}
    </header>
  );
}

// A view's page: the header with the product kicker, then the content.
export function PageFrame(props: Omit<PageHeaderProps, "kicker"> & { children: ReactNode; label?: string }) {
  const { children, label, ...header } = props;
  return (
    <div className="view" role="region" aria-label={label ?? (typeof props.title === "string" ? props.title : undefined)}>
      <PageHeader {...header} kicker={FRAME_KICKER} />
      {children}
    </div>
  );
}
