// Tests typeset formulas as soon as they render them: the typesetter, which
// the page loads after its first frame, is there before any test runs.
import { loadFormulas } from '../render/formula';

await loadFormulas();
