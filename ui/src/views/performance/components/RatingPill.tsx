// A rating as a coloured pill.
import { RATING_LABEL, type Rating } from "../measurement";

const TONE: Record<Rating, string> = { good: "pill ok", needs: "pill warning", poor: "pill critical", none: "pill" };

export function RatingPill({ rating }: { rating: Rating }) {
  return <span className={TONE[rating]}>{RATING_LABEL[rating]}</span>;
}
