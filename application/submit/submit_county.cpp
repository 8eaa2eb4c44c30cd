#include "submit/submit_county.h"
