#include "link/isp.h"
#include <QString>
