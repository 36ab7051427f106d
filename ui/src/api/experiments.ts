// Content-refresh experiments on the gateway: start one with its baseline,
// measure the post-release window, delete. Listing lives with the reports'
// evidence. Failures raise no notice: the view shows them itself.
import { gateway, json_body, segment } from "./call";

export { list_experiments } from "./reports";

const QUIET = { silent: true } as const;

export interface NewExperiment {
  projectId: number;
  url: string;
  property: string;
  ga4Property: string;
  releaseDate: string;
  note: string;
}

export const create_experiment = <T>(experiment: NewExperiment) => gateway<T>("/experiments", { ...QUIET, ...json_body("POST", experiment) });
export const measure_experiment = <T>(id: number | string) => gateway<T>(`/experiments/${segment(id)}/measure`, { ...QUIET, method: "POST" });
export const delete_experiment = (id: number | string) => gateway(`/experiments/${segment(id)}`, { ...QUIET, method: "DELETE" });
