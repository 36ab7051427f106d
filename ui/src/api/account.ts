// The signed-in account on the gateway: sign-in, password, profile, sessions
// and sign-out.
import { gateway, json_body, segment } from "./call";

export interface LoginAnswer {
  token?: string;
  user?: { mustChangePassword?: boolean; [key: string]: unknown };
}

export const sign_in = (email: string, password: string) => gateway<LoginAnswer>("/auth/login", { ...json_body("POST", { email, password }), silent: true });
export const request_password_reset = (email: string) => gateway("/auth/password/request", { ...json_body("POST", { email }), silent: true });
export const change_password = (currentPassword: string, newPassword: string) =>
  gateway("/auth/password", { ...json_body("PUT", { currentPassword, newPassword }), silent: true });

export const load_me = <T>(options: { silent?: boolean } = {}) => gateway<T>("/auth/me", options);
export const save_profile = <T>(name: string) => gateway<T>("/auth/profile", json_body("PUT", { name }));
export const delete_account = (password: string) => gateway("/auth/account", json_body("DELETE", { password }));

export const list_sessions = <T>() => gateway<T[]>("/auth/sessions");
export const revoke_session = (token: string) => gateway(`/auth/sessions/${segment(token)}`, { method: "DELETE", silent: true });

// Ends this session ("/auth/logout") or every session of the account.
export const sign_out = (path: "/auth/logout" | "/auth/logout-all" = "/auth/logout") => gateway(path, { method: "POST", silent: true });
