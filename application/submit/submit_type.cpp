#include "submit/submit_type.h"
