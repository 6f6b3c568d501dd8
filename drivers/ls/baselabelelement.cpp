/*
 * The element base's virtual destructor, and a reset that changes nothing.
 */
#include "baselabelelement.h"

MBaseLabelElement::~MBaseLabelElement() = default;

void MBaseLabelElement::reset()
{
}
