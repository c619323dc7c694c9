#include "meter/record_codec.h"
