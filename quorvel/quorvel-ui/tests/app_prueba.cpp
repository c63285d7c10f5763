/*
 * Holds the one explicit instantiation of the runtime for the test application, matching the
 * header's extern declaration.
 */
#include "app_prueba.hpp"

template class quorvel_ui::Runtime<prueba::AppPrueba>;
