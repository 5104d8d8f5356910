// Log lines go to stderr so stdout carries only the LISTENING line.
// A logger can be given a sink (tests capture lines with it).
const levels = { error: 0, warn: 1, info: 2, debug: 3 };

export function createLogger(level = 'info', sink = (line) => process.stderr.write(line + '\n')) {
  const limit = levels[level] ?? levels.info;
  const write = (lvl, tag, text) => {
    if (levels[lvl] > limit) return;
    sink(`${new Date().toISOString()} ${lvl.toUpperCase()} [${tag}] ${text}`);
  };
  return {
    error: (tag, text) => write('error', tag, text),
    warn: (tag, text) => write('warn', tag, text),
    info: (tag, text) => write('info', tag, text),
    debug: (tag, text) => write('debug', tag, text),
  };
}

// Keeps outside text on one line and short in logs.
export function quote(text, max = 80) {
  const s = String(text).replace(/[\x00-\x1f\x7f]/g, '?');
  return JSON.stringify(s.length > max ? s.slice(0, max) + '...' : s);
}
