#include "submit/submit_widgets.h"
