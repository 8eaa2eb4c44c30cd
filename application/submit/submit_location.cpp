#include "submit/submit_location.h"
