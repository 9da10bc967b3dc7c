import { useSyncExternalStore } from 'react';

// One domain's state outside React: handlers and timers read the newest value at once through `get`, and a
// component renders only when the slice it selects changes.
export interface Store<S, A> {
  get(): S;
  dispatch(action: A): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S, A>(reducer: (state: S, action: A) => S, initial: S): Store<S, A> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch(action) {
      const next = reducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

// A single value with no actions of its own beyond replacing it.
export type Value<T> = Store<T, T> & { set(value: T): void };

export function createValue<T>(initial: T): Value<T> {
  const store = createStore<T, T>((_, next) => next, initial);
  return { ...store, set: store.dispatch };
}

export function useSelected<S, T>(store: Store<S, never>, select: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}
