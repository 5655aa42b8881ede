// Stored conversations as a year of use leaves them, for the page's stand-in
// host: the three longest of 2,600, 2,200 and 2,100 messages, questions and
// short answers in Chinese with every tenth answer long Markdown with
// formulas, a table and code (as bench/year_data.cpp writes them for the
// program), served in pages newest last as the host serves them.

const WORDS = ['细胞分裂', '有丝分裂', '减数分裂', '光合作用', '呼吸作用', '酶的活性', '遗传规律', '基因表达', '函数图像', '导数', '极限', '积分'];

export interface StoredMessage {
  role: string;
  content: string;
}

// A fixed seed: every run reads the same text.
function maker(seed: number) {
  let state = seed;
  const below = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const word = () => WORDS[below(WORDS.length)];
  const short = () => {
    let out = `关于${word()}，先抓住三点：`;
    for (let i = 3 + below(4); i > 0; i--) out += `${word()}与${word()}的联系；`;
    return out + '做题时先写出已知条件，再对照定义检查每一步。';
  };
  const long = () => {
    let out = `## ${word()}：完整讲解\n\n`;
    for (let section = 1; section <= 4; section++) {
      out += `### 第${section}部分 ${word()}\n\n`;
      out += `设 $f(x) = ${1 + below(9)}x^2 + ${below(20)}x + ${below(50)}$，则 $f'(x) = ${2 * (1 + below(9))}x + ${below(20)}$，`;
      out += `而 $\\int_0^{${1 + below(5)}} f(x)\\,dx$ 可以分项计算。\n\n`;
      out += `$$\n\\lim_{n \\to \\infty} \\left(1 + \\frac{${1 + below(5)}}{n}\\right)^n = e^{${1 + below(5)}}\n$$\n\n`;
      for (let i = 0; i < 4; i++) out += `- **${word()}**：与${word()}相关，注意 $a_{n+1} = a_n + ${1 + below(9)}$ 的条件\n`;
      out += '\n| 概念 | 要点 | 易错 |\n|---|---|---|\n';
      for (let i = 0; i < 3; i++) out += `| ${word()} | ${word()} | ${word()} |\n`;
      out += '\n';
    }
    return out + `\`\`\`python\ndef check(x):\n    return x * ${1 + below(9)} + ${below(9)}\n\`\`\`\n`;
  };
  return { word, short, long };
}

// The conversation's messages, its last one ending in `mark`.
export function yearConversation(count: number, mark: string, seed = 20260101): StoredMessage[] {
  const m = maker(seed + count);
  const out: StoredMessage[] = [];
  let answers = 0;
  for (let i = 0; i < count; i++) {
    if (i % 2 === 0) out.push({ role: 'user', content: `能再讲一遍${m.word()}吗？` });
    else out.push({ role: 'assistant', content: ++answers % 10 === 0 ? m.long() : m.short() });
  }
  out[count - 1].content += `\n\n${mark}`;
  return out;
}

// The host's answer to a read of `size` messages before sequence `before`
// (0: the newest), numbered from 1.
export function storedPage(id: string, messages: StoredMessage[], size: number, before: number) {
  const end = before > 0 ? before - 1 : messages.length;
  const start = Math.max(1, end - size + 1);
  return {
    id,
    title: `Session ${id}`,
    messages: messages.slice(start - 1, end),
    total_count: messages.length,
    earliest_seq: start,
    has_more: start > 1,
  };
}
