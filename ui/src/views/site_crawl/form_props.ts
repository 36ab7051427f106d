// What the settings panel and its tools share: the form, its setter and where
// a failure is reported.
import type { Dispatch, SetStateAction } from "react";
import type { CrawlForm } from "../../analysis/crawl_form";

export interface FormProps {
  form: CrawlForm;
  setForm: Dispatch<SetStateAction<CrawlForm>>;
  report: (error: unknown) => void;
}
