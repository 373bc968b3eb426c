/* What the library built with BAD_NEEDS links against. */
void Tindral_Test_Dependency(void);
void Tindral_Test_Dependency(void) {}
