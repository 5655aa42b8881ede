import { describe, expect, it } from 'vitest';
import { failureText, loginProblem, registerProblem } from './signin_rules';

describe('sign-in checks', () => {
  const good = { username: 'amy_01', email: 'amy@school.test', password: ' secret', code: '123456' };
  it.each([
    { name: 'a valid form', form: good, want: null },
    { name: 'three characters', form: { ...good, username: 'amy' }, want: 'username' },
    { name: 'seventeen characters', form: { ...good, username: 'a'.repeat(17) }, want: 'username' },
    { name: 'a dotted username', form: { ...good, username: 'amy.lee' }, want: 'username' },
    { name: 'an e-mail as username', form: { ...good, username: 'amy@school.test' }, want: 'username' },
    { name: 'blanks around a good username are trimmed', form: { ...good, username: '  amy-lee  ' }, want: null },
    { name: 'no dot after "@"', form: { ...good, email: 'amy@school' }, want: 'email' },
    { name: 'a blank inside the e-mail', form: { ...good, email: 'amy lee@school.test' }, want: 'email' },
    { name: 'two "@"', form: { ...good, email: 'a@b@c.d' }, want: 'email' },
    { name: 'a missing code', form: { ...good, code: '  ' }, want: 'missing-register' },
    { name: 'a missing password', form: { ...good, password: '' }, want: 'missing-register' },
  ])('registration: $name', ({ form, want }) => {
    expect(registerProblem(form)).toBe(want);
  });

  it.each([
    { username: ' amy ', password: ' x', want: null },
    { username: '   ', password: 'x', want: 'missing-login' },
    { username: 'amy', password: '', want: 'missing-login' },
  ])('login "$username" / "$password"', ({ username, password, want }) => {
    expect(loginProblem({ username, password })).toBe(want);
  });

  it.each([
    [new Error('{"message":"x"}'), 'x'],
    [new Error('  {"message":"bad password","code":4}  '), 'bad password'],
    [new Error('{"message":""}'), '{"message":""}'],
    [new Error('{not json'), '{not json'],
    [new Error('plain'), 'plain'],
    ['as text', 'as text'],
  ])('failure %s reads %s', (error, text) => {
    expect(failureText(error)).toBe(text);
  });
});
