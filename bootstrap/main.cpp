#include "bootstrap/logging.h"

int main() { return 0; }
