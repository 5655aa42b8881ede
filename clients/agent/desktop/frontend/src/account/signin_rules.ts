// The sign-in screen's checks before any call, and how a failure reads.
import { errorText } from '../host/transport';

export const USERNAME_RULE = /^[A-Za-z0-9_-]{4,16}$/;
// One or more characters that are neither white space nor "@", "@", such
// characters, a ".", and such characters.
export const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export type SignInProblem = 'missing-login' | 'missing-register' | 'username' | 'email' | 'missing-email';

export interface LoginForm {
  username: string;
  password: string;
}

export interface RegisterForm extends LoginForm {
  email: string;
  code: string;
}

// The username is trimmed; the password is taken as typed.
export function loginProblem(f: LoginForm): SignInProblem | null {
  return f.username.trim() === '' || f.password === '' ? 'missing-login' : null;
}

export function registerProblem(f: RegisterForm): SignInProblem | null {
  const username = f.username.trim();
  const email = f.email.trim();
  if (username === '' || email === '' || f.password === '' || f.code.trim() === '') return 'missing-register';
  if (!USERNAME_RULE.test(username)) return 'username';
  if (!EMAIL_RULE.test(email)) return 'email';
  return null;
}

// A platform error whose text is a JSON object shows only its message.
export function failureText(error: unknown): string {
  const text = errorText(error);
  const trimmed = text.trim();
  if (trimmed.startsWith('{')) {
    try {
      const parsed = JSON.parse(trimmed);
      if (parsed && typeof parsed === 'object' && typeof parsed.message === 'string' && parsed.message !== '') {
        return parsed.message;
      }
    } catch {
      // Not JSON after all: shown as it is.
    }
  }
  return text;
}
