# Orvik message catalog (English)
