// When the popup asks for codes again: once, when the first shown code runs out, for all of them.

// Each code's end, in milliseconds of the clock, from the seconds it had left when it came.
export function codeEnds(codes, receivedAt) {
  const ends = {};
  for (const [id, entry] of Object.entries(codes || {})) {
    if (entry && typeof entry.secondsLeft === 'number') ends[id] = receivedAt + entry.secondsLeft * 1000;
  }
  return ends;
}

// The time of the next "codes" request: the earliest end among the codes shown, or null with none.
export function nextRefresh(ends) {
  let next = null;
  for (const end of Object.values(ends)) if (next === null || end < next) next = end;
  return next;
}

// Whole seconds left before a code ends, at least 0.
export function secondsLeftAt(end, now) {
  return Math.max(0, Math.ceil((end - now) / 1000));
}
