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

// A code's time step, which the program doesn't send: at least the most seconds seen left on one of the
// account's codes, and 30 or 60 (the usual steps) when that holds them.
export function timeStep(secondsLeft, known = 0) {
  if (typeof secondsLeft !== 'number') return known || 30;
  const usual = secondsLeft <= 30 ? 30 : secondsLeft <= 60 ? 60 : secondsLeft;
  return Math.max(known || 0, usual);
}
