// The Help view's state: the help content (from the gateway, else the local
// copy), the open topic, and the support form's send.
import { useState, type FormEvent } from "react";
import { contact_support } from "../../api/help";
import { useAsync, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { contact_error } from "./help_content";
import { load_help_content } from "./help_load";

export function useHelp() {
  const help = useAsync(load_help_content, []);
  const [topicId, setTopicId] = useState<string | null>(null);
  const [contacting, setContacting] = useState(false);
  const choose = (id: string | null) => {
    setTopicId(id);
    document.querySelector(".content")?.scrollTo?.({ top: 0 });
  };
  return {
    content: help.data ?? null,
    error: help.error === undefined ? null : error_text(help.error, "Help Center could not be loaded."),
    load: () => void help.reload(),
    topicId,
    choose,
    contacting,
    setContacting,
  };
}

export function useContactForm() {
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ text: string; kind: "error" | "success" } | null>(null);
  const live = useMounted();

  const send = async (event: FormEvent) => {
    event.preventDefault();
    const refusal = contact_error(subject, message);
    if (refusal) {
      setResult({ text: refusal, kind: "error" });
      return;
    }
    setSending(true);
    setResult(null);
    try {
      await contact_support(subject.trim(), message.trim());
      if (!live.current) return;
      setResult({ text: "Message sent. Support will reply by email.", kind: "success" });
      setSubject("");
      setMessage("");
    } catch (error) {
      if (live.current) setResult({ text: error_text(error, "Support message could not be sent."), kind: "error" });
    } finally {
      if (live.current) setSending(false);
    }
  };

  return { subject, setSubject, message, setMessage, sending, result, send };
}
