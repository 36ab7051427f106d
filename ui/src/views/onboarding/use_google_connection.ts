// The Google step's connection: whether Google answers the status now
// (`readable`), each connected service's property list, the status check,
// and after the consent opened a wait for both services to connect.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { GoogleService } from "../../analysis/google";
import { load_google_status, load_property_list, open_google_consent } from "../../api/google";
import { useMounted, type RunAction } from "../../hooks";
import { start_poll } from "../../lib/poll";
import { notify } from "../../lib/notices";
import type { SelectOption } from "../../widgets/Select";
import { google_flags, google_state, remember_google, type Message, type Status } from "./logic";

export const GOOGLE_FIRST_POLL_MS = 1200;
export const GOOGLE_POLL_MS = 2500;
export const GOOGLE_POLLS = 60;

export interface GoogleConnectionInput {
  status: Status;
  setStatus: Dispatch<SetStateAction<Status>>;
  setMessage: (message: Message) => void;
  run: RunAction; // the wizard's one action at a time
  // The step is on show: a connected service's empty list is loaded once.
  shown: boolean;
}

export function useGoogleConnection({ status, setStatus, setMessage, run, shown }: GoogleConnectionInput) {
  const [options, setOptions] = useState<Record<GoogleService, SelectOption[]>>({ gsc: [], ga4: [] });
  const [readable, setReadable] = useState(false);
  const alive = useMounted();
  const stopPoll = useRef<() => void>(() => {});
  const quietLoaded = useRef(new Set<string>());
  const project = useRef(status.project);
  project.current = status.project;

  useEffect(() => () => stopPoll.current(), []);

  // Quiet: a list that cannot be read stays empty.
  const load_options = useCallback(
    async (service: GoogleService) => {
      try {
        const list = await load_property_list(service, true);
        if (alive.current) setOptions((all) => ({ ...all, [service]: list }));
      } catch {
        // the list stays empty
      }
    },
    [alive],
  );

  // Google's status now; answers whether both services are connected.
  const check = useCallback(async (): Promise<boolean> => {
    const flags = google_flags(await load_google_status(true));
    if (project.current) remember_google(String(project.current.id), flags, new Date());
    if (!alive.current) return false;
    setReadable(true);
    setStatus((s) => ({ ...s, ...flags }));
    for (const service of ["gsc", "ga4"] as const) if (flags[service]) void load_options(service);
    return flags.gsc && flags.ga4;
  }, [load_options, alive, setStatus]);

  // After the consent opened: the status every 2.5 s (the first after 1.2 s)
  // until both services connect or 60 checks went unanswered by Google.
  const wait_for_consent = () => {
    stopPoll.current();
    let attempts = 0;
    const give_up = () => {
      if (++attempts < GOOGLE_POLLS) return;
      stop();
      if (alive.current) setMessage({ text: "Authorization is still pending. Finish the browser step or use Refresh data as a fallback.", level: "info" });
    };
    const stop = start_poll<boolean>({
      firstDelayMs: GOOGLE_FIRST_POLL_MS,
      intervalMs: GOOGLE_POLL_MS,
      round: () => check(),
      done: (connected) => connected,
      onAnswer: (connected) => {
        if (!connected) return give_up();
        setMessage(null);
        notify("Google account connected.", "success");
      },
      onError: give_up, // an unanswered attempt is only counted
    });
    stopPoll.current = stop;
  };

  const connect = () =>
    run(async () => {
      await open_google_consent();
      setMessage({ text: "Authorize Google access in the browser. Pellark will refresh this step automatically.", level: "info" });
      wait_for_consent();
    });

  const use_connected = () => run(check);

  useEffect(() => {
    if (!shown || !status.project || !readable) return;
    for (const service of ["gsc", "ga4"] as const) {
      const key = `${status.project.id}:${service}`;
      if (status[service] && options[service].length === 0 && !quietLoaded.current.has(key)) {
        quietLoaded.current.add(key);
        void load_options(service);
      }
    }
  }, [shown, status, readable, options, load_options]);

  return {
    options,
    readable,
    setReadable,
    google_state: (service: GoogleService) => google_state(status[service], readable),
    connect,
    use_connected,
  };
}
