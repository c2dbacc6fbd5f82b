#include <link/../app/form1.h>
