// The field-bar tests share the tree tests' fixture (a tree always brings its field bar).
#include "../treeview/treetest.cpp"
