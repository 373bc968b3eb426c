// Checked as if it lay in check/: the check line may not reach into the window.
#include "operator/Strings.h"
