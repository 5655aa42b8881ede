// The generated wrappers make the type check refuse a method the host does
// not offer, or a call with another number of arguments.
import { join } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const dir = __dirname;

const file = join(dir, '__probe__.ts');
const options: ts.CompilerOptions = {
  strict: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  resolveJsonModule: true,
  skipLibCheck: true,
  types: [],
};
// Every probe reads the same library and binding files with the same
// options: they are parsed once, as an editor's language service keeps them.
const parsed = new Map<string, ts.SourceFile | undefined>();

function diagnosticsFor(source: string): string[] {
  const host = ts.createCompilerHost(options);
  const read = host.readFile.bind(host);
  host.readFile = (name) => (name === file ? source : read(name));
  const exists = host.fileExists.bind(host);
  host.fileExists = (name) => name === file || exists(name);
  const get = host.getSourceFile.bind(host);
  host.getSourceFile = (name, language, onError, fresh) => {
    if (name === file) return get(name, language, onError, fresh);
    if (!parsed.has(name)) parsed.set(name, get(name, language, onError, fresh));
    return parsed.get(name);
  };
  const program = ts.createProgram([file], options, host);
  return ts
    .getPreEmitDiagnostics(program)
    .filter((d) => d.file?.fileName === file)
    .map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
}

const header = "import { AgentService, ChatHistoryService } from './bindings.gen';\n";

describe('generated bindings', () => {
  it('accept the calls the host offers', () => {
    expect(diagnosticsFor(header + "void ChatHistoryService.LoadSession('s', 60, 0);\nvoid AgentService.GetRole();\n")).toEqual([]);
  }, 30_000);

  const refused: [string, string][] = [
    ['an unknown method', "void AgentService.LaunchRockets();"],
    ['too many arguments', "void AgentService.AbortSession('a', 'b');"],
    ['too few arguments', "void ChatHistoryService.LoadSession('s', 60);"],
    ['a wrong argument type', "void AgentService.CheckForUpdate('yes');"],
  ];
  it.each(refused)('refuse %s', (_label, line) => {
    expect(diagnosticsFor(header + line).length).toBeGreaterThan(0);
  }, 30_000);
});
