// Carries the precompiled standard and fmt headers of the library units.
