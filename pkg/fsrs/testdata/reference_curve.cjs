// Prints the reference forgetting curve for each "stability:elapsed" argument,
// one value a line, computed by the algorithm authors' implementation with
// decay 0.5 (its sign convention for the curve R = (1 + f t / S) ^ -0.5).
const { forgetting_curve } = require("ts-fsrs");

for (const arg of process.argv.slice(2)) {
  const [stability, elapsed] = arg.split(":").map(Number);
  console.log(forgetting_curve(0.5, elapsed, stability).toPrecision(17));
}
