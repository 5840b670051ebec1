type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Double;
  G1: TSet;
  G2: Char;
  G3: Char;
  G4: string;
  G5: string;
  G6: Int64;
  G7: Integer;
  G8: Boolean;
  I10: Integer;
begin
  try
    try
      Dec(G6, G7);
    except
      on E9: EConvertError do
        begin
          Print(((E9.ClassName + ': ') + E9.Message));
          G4 := G4 + ((G5 + G4) + IntToStr(2147483648)) + G5;
        end;
      else
        Print(Chr((-1)));
    end;
    begin
      for I10 := 3 downto 5 do
        try
          Print(G2);
          G4 := G4;
        finally
          G4 := G4 + G2;
        end;
      Print(((G1 * [28, 7]) - []));
    end;
    G4 := G4 + G5;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
