CREATE VIEW gold.v_local WITH (security_barrier='true') AS
 SELECT c.id,
    c.code
   FROM gold.constrained c
  WHERE (c.ref_id IN ( SELECT r.id
           FROM gold.ref r))
  WITH LOCAL CHECK OPTION;
