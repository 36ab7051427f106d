// Password hashing (scrypt) and the password policy the account routes apply.
// Stored form: "scrypt$N$r$p$<salt base64>$<key base64>".

import { randomBytes, scrypt as scryptCb, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";

const scrypt = promisify(scryptCb);
const PARAMS = { N: 16384, r: 8, p: 1 };
const KEY_LENGTH = 32;

export async function hashPassword(password) {
  const salt = randomBytes(16);
  const key = await scrypt(password, salt, KEY_LENGTH, PARAMS);
  return `scrypt$${PARAMS.N}$${PARAMS.r}$${PARAMS.p}$${salt.toString("base64")}$${key.toString("base64")}`;
}

// A stored hash that matches nothing; checked for unknown accounts so that a
// wrong e-mail costs as long as a wrong password.
let dummyHash;
async function dummy() {
  dummyHash ??= await hashPassword(randomBytes(16).toString("hex"));
  return dummyHash;
}

export async function verifyPassword(password, stored) {
  const target = typeof stored === "string" ? stored : await dummy();
  const parts = target.split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") return false;
  const [, N, r, p, saltB64, keyB64] = parts;
  const expected = Buffer.from(keyB64, "base64");
  const key = await scrypt(String(password), Buffer.from(saltB64, "base64"), expected.length, {
    N: Number(N),
    r: Number(r),
    p: Number(p),
    maxmem: 64 * 1024 * 1024,
  });
  return timingSafeEqual(key, expected) && typeof stored === "string";
}

export const PASSWORD_POLICY_TEXT = "Password must have at least 12 characters, with upper and lower case letters and a number.";

export function passwordPolicyError(password) {
  if (typeof password !== "string") return "newPassword is required";
  if (password.length > 256) return "Password must have at most 256 characters.";
  if (password.length < 12 || !/[a-z]/.test(password) || !/[A-Z]/.test(password) || !/[0-9]/.test(password)) {
    return PASSWORD_POLICY_TEXT;
  }
  return null;
}
