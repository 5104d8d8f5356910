// "send_after": when a notification is due, as a text. Taken as UTC: the platform's universal full
// date-time ("Monday, 15 June 2009 20:45:30", the weekday optional, " UTC"/" GMT" allowed), or an ISO 8601
// time that names its zone ("2009-06-15T20:45:30Z", "+05:30"). A time without a zone is refused rather
// than guessed.
const months = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october',
  'november', 'december'];

const universal = /^(?:[A-Za-z]+,\s*)?(\d{1,2})\s+([A-Za-z]+)\s+(\d{4})\s+(\d{1,2}):(\d{2}):(\d{2})(?:\s*(?:UTC|GMT|Z))?$/;
const iso = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?(?:Z|[+-]\d{2}:?\d{2})$/;

// Milliseconds since the epoch, or null for a text that is not such a time.
export function parseSendAfter(text) {
  if (typeof text !== 'string' || text.length > 64) return null;
  const s = text.trim();
  const u = universal.exec(s);
  if (u) {
    const [, day, monthName, year, h, m, sec] = u;
    const month = months.indexOf(monthName.toLowerCase());
    const [d, hh, mm, ss] = [day, h, m, sec].map(Number);
    if (month < 0 || hh > 23 || mm > 59 || ss > 59) return null;
    const ms = Date.UTC(Number(year), month, d, hh, mm, ss);
    // 31 February and the like roll over in Date.UTC; they are not dates.
    return new Date(ms).getUTCDate() === d ? ms : null;
  }
  if (iso.test(s)) {
    const normal = s.replace(' ', 'T').replace(/([+-]\d{2})(\d{2})$/, '$1:$2');
    const ms = Date.parse(normal);
    return Number.isFinite(ms) ? ms : null;
  }
  return null;
}

// The universal full date-time of a UTC time, as the client writes it.
export function formatUniversal(ms) {
  const d = new Date(ms);
  const days = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  const two = (n) => String(n).padStart(2, '0');
  const month = months[d.getUTCMonth()];
  return `${days[d.getUTCDay()]}, ${two(d.getUTCDate())} ${month[0].toUpperCase()}${month.slice(1)} ${d.getUTCFullYear()} `
    + `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
}
