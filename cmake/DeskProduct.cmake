# The product's name and version, in one place: the project's version (top
# CMakeLists.txt) and the name below feed the executable's version block and
# are checked against the compiled-in settings by the unit tests.
set(DESK_PRODUCT_NAME "Vorlena")
set(DESK_PRODUCT_VERSION "${PROJECT_VERSION}")
# The version block's company name is the product word in lower case.
string(TOLOWER "${DESK_PRODUCT_NAME}" DESK_COMPANY_WORD)
