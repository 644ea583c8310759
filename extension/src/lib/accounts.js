// Accounts as the popup shows them: which belong to the site in the tab, the search, the code's grouping.

// The host of a tab's address, as the program stores websites: lower case, one leading "www." dropped.
// Only web pages have one; the browser's own pages, files and extension pages give null.
export function tabHost(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
  return normalizeHost(parsed.hostname);
}

export function normalizeHost(host) {
  let h = String(host).toLowerCase();
  if (h.endsWith('.')) h = h.slice(0, -1);
  if (h.startsWith('www.')) h = h.slice(4);
  return h;
}

const ipv4 = /^\d{1,3}(\.\d{1,3}){3}$/;

// The host and the domains above it that can stand for a site: login.example.co.uk gives
// login.example.co.uk, example.co.uk and co.uk; an address (IPv4 or IPv6) only itself.
export function hostAndParents(host) {
  if (!host) return [];
  if (ipv4.test(host) || host.includes(':') || host.startsWith('[')) return [host];
  const out = [host];
  let rest = host;
  for (let dot = rest.indexOf('.'); dot >= 0; dot = rest.indexOf('.')) {
    rest = rest.slice(dot + 1);
    if (!rest.includes('.')) break; // a bare top-level domain names no site
    out.push(rest);
  }
  return out;
}

// Whether one of the account's websites is the host or a domain above it.
export function matchesHost(account, host) {
  const wanted = new Set(hostAndParents(host));
  return (account.domains || []).some((d) => wanted.has(normalizeHost(d)));
}

// The accounts with those of the site first, each group in the program's order.
export function orderForHost(accounts, host) {
  const mine = [];
  const rest = [];
  for (const a of accounts) (host && matchesHost(a, host) ? mine : rest).push(a);
  return { matching: mine, ordered: mine.concat(rest) };
}

// The search of the program's home screen: the text, trimmed, found in the service, the account name or
// one of the websites, without regard to case.
export function filterAccounts(accounts, query) {
  const q = String(query).trim().toLowerCase();
  if (!q) return accounts;
  return accounts.filter(
    (a) =>
      String(a.issuer || '').toLowerCase().includes(q) ||
      String(a.label || '').toLowerCase().includes(q) ||
      (a.domains || []).some((d) => String(d).toLowerCase().includes(q)),
  );
}

// A code as the program writes it: six digits as 3 + 3, eight as 4 + 4, others unchanged.
export function groupCode(code) {
  if (code.length === 6) return `${code.slice(0, 3)} ${code.slice(3)}`;
  if (code.length === 8) return `${code.slice(0, 4)} ${code.slice(4)}`;
  return code;
}

// The name an account is known by: its service, else its account name.
export function accountTitle(account) {
  return account.issuer || account.label || 'Account';
}

// What the user typed as the pairing code, as the program expects it: the digits alone, as text, leading
// zeros kept. Spaces (the program shows "123 456") and dashes are allowed; anything else is not a code.
export function readPairingCode(text) {
  const digits = String(text).replace(/[\s-]/g, '');
  return /^\d{6}$/.test(digits) ? digits : null;
}
