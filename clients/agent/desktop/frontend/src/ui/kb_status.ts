// The names the knowledge base screen gives a document's stored status and
// type. The host stores the stage its import reached: "" before the first
// step, then "parsing", "chunked", "embedding", "indexing", and "indexed" or
// "error" at the end.
const STATUS: Record<string, string> = {
  '': '等待处理',
  parsing: '解析中',
  chunked: '分段中',
  embedding: '向量化中',
  indexing: '建索引中',
  indexed: '已索引',
  error: '失败',
};

export interface StatusName {
  // A dictionary key.
  label: string;
  failed: boolean;
}

// A status the screen does not know is still work in progress to the user.
export function kbStatus(status: unknown): StatusName {
  const key = typeof status === 'string' ? status : '';
  return { label: STATUS[key] ?? '处理中', failed: key === 'error' };
}

export const KB_STATUSES = Object.keys(STATUS);
