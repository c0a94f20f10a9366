// Process entry of nvr.cgi: one request, then exit.
#include "front/cgi.h"

int main(int, char **)
{
    return cgiMain();
}
