/* g++ emits hooks for floating-point comparisons under
 * -fsanitize-coverage=trace-cmp that this libFuzzer runtime does not define;
 * they carry no useful feedback, so they do nothing. */
void __sanitizer_cov_trace_cmpf(float a, float b) {
  (void)a;
  (void)b;
}
void __sanitizer_cov_trace_cmpd(double a, double b) {
  (void)a;
  (void)b;
}
