// The signed-in account on the gateway: sign-in, password, profile, sessions
// and sign-out. The account and its sessions are decoded here. Sign-in,
// password and session requests raise no notice (their forms show the
// failure); the profile's reads and edits raise one unless the caller asks
// otherwise.
import { NOTIFY, QUIET, gateway, json_body, segment, type Notice } from "./call";
import { id as read_id, list, record, str } from "../lib/read";

// A sign-in's answer: the session token ("" when the gateway sent none) and
// whether the account must change its password first.
export interface LoginAnswer {
  token: string;
  mustChangePassword: boolean;
}

export interface Account {
  name?: string;
  email?: string;
  role?: string;
  mustChangePassword?: boolean;
}

// A signed-in session of the account; `token` is an opaque handle, never a
// bearer secret.
export interface AccountSession {
  id?: number | string;
  token?: string;
  userAgent?: string;
  ipAddress?: string;
  current?: boolean;
  createdAt?: string;
  lastSeenAt?: string;
}

export function read_account(value: unknown): Account | null {
  const r = record(value);
  if (!r) return null;
  const account: Account = { name: str(r.name, undefined), email: str(r.email, undefined), role: str(r.role, undefined) };
  if (typeof r.mustChangePassword === "boolean") account.mustChangePassword = r.mustChangePassword;
  return account;
}

const account_session = (value: unknown): AccountSession | undefined => {
  const r = record(value);
  if (!r) return undefined;
  return {
    id: read_id(r.id),
    token: str(r.token, undefined),
    userAgent: str(r.userAgent, undefined),
    ipAddress: str(r.ipAddress, undefined),
    current: typeof r.current === "boolean" ? r.current : undefined,
    createdAt: str(r.createdAt, undefined),
    lastSeenAt: str(r.lastSeenAt, undefined),
  };
};

export function read_login_answer(value: unknown): LoginAnswer {
  const r = record(value);
  return { token: str(r?.token), mustChangePassword: record(r?.user)?.mustChangePassword === true };
}

export const sign_in = async (email: string, password: string): Promise<LoginAnswer> =>
  read_login_answer(await gateway<unknown>("/auth/login", { ...QUIET, ...json_body("POST", { email, password }) }));
export const request_password_reset = (email: string) => gateway<unknown>("/auth/password/request", { ...QUIET, ...json_body("POST", { email }) });
export const change_password = (currentPassword: string, newPassword: string) =>
  gateway<unknown>("/auth/password", { ...QUIET, ...json_body("PUT", { currentPassword, newPassword }) });

export const load_me = async (notice: Notice = NOTIFY): Promise<Account | null> => read_account(await gateway<unknown>("/auth/me", notice));
export const save_profile = async (name: string, notice: Notice = NOTIFY): Promise<Account | null> =>
  read_account(await gateway<unknown>("/auth/profile", { ...notice, ...json_body("PUT", { name }) }));
export const delete_account = (password: string, notice: Notice = NOTIFY) =>
  gateway<unknown>("/auth/account", { ...notice, ...json_body("DELETE", { password }) });

export const list_sessions = async (notice: Notice = NOTIFY): Promise<AccountSession[]> =>
  list(await gateway<unknown>("/auth/sessions", notice), account_session);
export const revoke_session = (token: string) => gateway<unknown>(`/auth/sessions/${segment(token)}`, { ...QUIET, method: "DELETE" });

// Ends this session ("/auth/logout") or every session of the account.
export const sign_out = (path: "/auth/logout" | "/auth/logout-all" = "/auth/logout") => gateway<unknown>(path, { ...QUIET, method: "POST" });
