// The answer of `asked`, or null if it fails or is not in within `boundMs`.
export function within<T>(asked: Promise<T>, boundMs: number): Promise<T | null> {
  const late = new Promise<null>((done) => setTimeout(() => done(null), boundMs));
  return Promise.race([asked.catch(() => null), late]);
}
