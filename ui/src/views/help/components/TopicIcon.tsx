// A help topic's icon in its accent colour.
import { BookOpen, ChartColumn, Globe, Link, Shield, SlidersHorizontal, Users, type LucideIcon } from "lucide-react";
import type { HelpTopic } from "../help_content";

const ICONS: Record<string, LucideIcon> = {
  globe: Globe,
  shield: Shield,
  chart: ChartColumn,
  link: Link,
  users: Users,
  sliders: SlidersHorizontal,
};
const ACCENTS = ["emerald", "cyan", "violet", "amber", "blue", "rose"];

const icon_of = (topic: HelpTopic) => ICONS[topic.icon ?? ""] ?? BookOpen;
const accent_of = (topic: HelpTopic) => (ACCENTS.includes(topic.accent ?? "") ? topic.accent! : "emerald");

export function TopicIcon({ topic, size = 20 }: { topic: HelpTopic; size?: number }) {
  const Icon = icon_of(topic);
  return (
    <span className={`help-icon accent-${accent_of(topic)}`} aria-hidden="true">
      <Icon size={size} />
    </span>
  );
}
