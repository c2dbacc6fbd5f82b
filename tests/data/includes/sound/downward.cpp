#include "link/isp.h"
#include <QString>
#include <QtCore/qglobal.h>
