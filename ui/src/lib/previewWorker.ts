// The preview's parser thread: marked's output for each text it is sent, reusing the pieces of the texts before.
// The page sanitises the answer (DOMPurify needs the page's DOM).
import { createBlockRenderer } from './markdownBlocks';

const render = createBlockRenderer();
const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  scope.postMessage({ id, pieces: render(text) });
};
