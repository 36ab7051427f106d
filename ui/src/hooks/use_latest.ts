// The newest of a component's staged loads: begin() starts a load and
// answers its check, true while no later load began and the component is
// still mounted. For a load that applies its steps as they arrive (useAsync
// keeps only a whole answer).
import { useCallback, useEffect, useRef } from "react";

export function useLatest(): () => () => boolean {
  const latest = useRef(0);
  useEffect(
    () => () => {
      latest.current++;
    },
    [],
  );
  return useCallback(() => {
    const mine = ++latest.current;
    return () => mine === latest.current;
  }, []);
}
