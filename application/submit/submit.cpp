#include "submit/submit.h"
