import { Trash2 } from "lucide-react";
import { Select, type SelectOption } from "../../../widgets/Select";
import { useSiteCrawl } from "../context";
import { TextField } from "../fields";
import { NAME_LIMIT, name_ok } from "../settings_tools";

// A saved-item list with its delete button, and the name field that saves
// the current form under a new name.
export function SavedPicker(props: {
  label: string;
  placeholder: string;
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  deleteLabel: string;
  onDelete: () => void;
  nameLabel: string;
  name: string;
  setName: (name: string) => void;
  saveLabel: string;
  onSave: () => void;
  busy: boolean;
}) {
  const { state } = useSiteCrawl();
  return (
    <>
      <div className="sc-field wide">
        <span className="sc-label">{props.label}</span>
        <div className="row">
          <Select
            className="grow"
            label={props.label}
            placeholder={props.placeholder}
            value={props.value}
            options={props.options}
            disabled={props.busy || !state.projectId}
            onChange={props.onChange}
            rechoose
          />
          <button
            type="button"
            className="btn icon"
            aria-label={props.deleteLabel}
            title={props.deleteLabel}
            disabled={props.busy || !props.value}
            onClick={props.onDelete}
          >
            <Trash2 size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
      <div className="row sc-inline">
        <TextField label={props.nameLabel} value={props.name} onChange={props.setName} maxLength={NAME_LIMIT} />
        <button type="button" className="btn" disabled={props.busy || !state.projectId || !name_ok(props.name)} onClick={props.onSave}>
          {props.saveLabel}
        </button>
      </div>
    </>
  );
}
