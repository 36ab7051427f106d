// A step's title and its one-line explanation.
export function StepHead(props: { title: string; text: string }) {
  return (
    <div className="stack tight">
      <h2 className="title">{props.title}</h2>
      <p className="muted">{props.text}</p>
    </div>
  );
}
