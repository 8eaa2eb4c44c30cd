#include "submit/submit_social.h"
