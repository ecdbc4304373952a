/*
 * Maps each receiver model to its model-list caption and back, and picks the FM range note: Shark
 * gets its own note, and the other two models share the wide one.
 */
#include "app/Captions.h"

namespace korvanet::caption {

QString modelCaption(ReceiverModel model)
{
    switch (model) {
    case ReceiverModel::Shark: return ModelWhite;
    case ReceiverModel::Shark2: return ModelBlack;
    case ReceiverModel::RadioMate: return ModelRadioMate;
    }
    return {};
}

std::optional<ReceiverModel> modelOfCaption(const QString &text)
{
    for (const ReceiverModel model : {ReceiverModel::Shark, ReceiverModel::Shark2, ReceiverModel::RadioMate})
        if (text == modelCaption(model))
            return model;
    return std::nullopt;
}

QString fmRangeNote(ReceiverModel model)
{
    return model == ReceiverModel::Shark ? FmRangeWhite : FmRangeWide;
}

} // namespace korvanet::caption
