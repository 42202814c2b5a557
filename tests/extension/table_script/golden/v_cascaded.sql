CREATE VIEW gold.v_cascaded AS
 SELECT indexed.id,
    indexed.name
   FROM gold.indexed
  WHERE (indexed.id > 0)
  WITH CASCADED CHECK OPTION;
