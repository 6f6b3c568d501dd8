#include "weightinfo.h"

MWeightInfo::~MWeightInfo() = default;
